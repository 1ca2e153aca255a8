import { useEffect, useRef } from "react";

/** Shows picture bytes held in the page through an object URL that lives only as long as the picture is shown. */
export function BlobPicture({
  blob,
  alt,
  className,
  onError,
}: {
  blob: Blob;
  alt: string;
  className?: string;
  onError?: () => void;
}) {
  const ref = useRef<HTMLImageElement>(null);
  useEffect(() => {
    const url = URL.createObjectURL(blob);
    if (ref.current) ref.current.src = url;
    return () => URL.revokeObjectURL(url);
  }, [blob]);
  return <img ref={ref} alt={alt} className={className} draggable={false} onError={onError} />;
}
