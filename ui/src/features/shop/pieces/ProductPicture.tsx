import { ImageOff } from "lucide-react";
import { useState } from "react";
import { mediaUrl } from "../../../shared/platform/api";
import { classNames } from "../../../shared/text/format";

/** A picture the service names, fitted inside its box; a placeholder when there is none or it fails. */
export function ProductPicture({ path, alt, className }: { path: string | null; alt: string; className?: string }) {
  const src = mediaUrl(path);
  const [failedSrc, setFailedSrc] = useState<string | undefined>(undefined);
  const box = classNames("flex items-center justify-center overflow-hidden bg-surface-alt", className);
  if (!src || failedSrc === src) {
    return (
      <div className={box}>
        <ImageOff size={28} className="text-text-dim/50" aria-hidden />
      </div>
    );
  }
  return (
    <div className={box}>
      <img
        src={src}
        alt={alt}
        loading="lazy"
        decoding="async"
        draggable={false}
        className="h-full w-full object-contain"
        onError={() => setFailedSrc(src)}
      />
    </div>
  );
}
