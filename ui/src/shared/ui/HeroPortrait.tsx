// A hero's picture, or a tile with its initials on colours taken from its name when there is no picture or it
// fails to load.
import { useState } from "react";
import { mediaUrl } from "../platform/api";
import { classNames } from "../text/format";
import { heroInitials, portraitGradient } from "./heroes";

const PORTRAIT_RATIO = 1.6;
const INITIALS_SCALE = 0.36;

interface HeroPortraitProps {
  name: string;
  img?: string | null;
  size?: number;
  className?: string;
}

export function HeroPortrait({ name, img, size = 36, className }: HeroPortraitProps) {
  const src = mediaUrl(img);
  const [failed, setFailed] = useState<string | null>(null);
  const width = Math.round(size * PORTRAIT_RATIO);
  const box = classNames("shrink-0 overflow-hidden rounded-md", className);
  if (src !== undefined && failed !== src) {
    return (
      <img
        src={src}
        alt={name}
        title={name}
        loading="lazy"
        draggable={false}
        onError={() => setFailed(src)}
        className={classNames(box, "bg-surface object-cover")}
        style={{ width, height: size }}
      />
    );
  }
  return (
    <span
      role="img"
      aria-label={name}
      title={name}
      className={classNames(box, "inline-flex items-center justify-center font-bold text-white")}
      style={{ width, height: size, background: portraitGradient(name), fontSize: Math.round(size * INITIALS_SCALE) }}
    >
      {heroInitials(name)}
    </span>
  );
}
