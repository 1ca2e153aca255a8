import { useState } from "react";
import { proxiedAvatarUrl } from "../platform/api";
import { classNames } from "../text/format";

const AVATAR_COLOURS = ["#3d3cce", "#6d5dfc", "#d6453a", "#2f6bff", "#0e9f9a", "#c27c0e", "#c2306f"];

/** A stable colour per name. */
export function avatarColor(name: string): string {
  let h = 0;
  for (const ch of name) h = (Math.imul(h, 31) + ch.charCodeAt(0)) | 0;
  return AVATAR_COLOURS[Math.abs(h) % AVATAR_COLOURS.length];
}

export function avatarInitial(name: string): string {
  const first = [...name.trim()][0];
  return first ? first.toUpperCase() : "?";
}

interface AvatarProps {
  name: string;
  url?: string | null;
  size?: number;
  online?: boolean;
  className?: string;
}

export function Avatar({ name, url, size = 36, online, className }: AvatarProps) {
  const src = proxiedAvatarUrl(url);
  const [failed, setFailed] = useState<string | null>(null);
  const showPicture = src !== undefined && failed !== src;
  return (
    <span
      className={classNames("relative inline-flex shrink-0 items-center justify-center rounded-full", className)}
      style={{ width: size, height: size }}
    >
      {showPicture ? (
        <img
          src={src}
          alt=""
          loading="lazy"
          decoding="async"
          draggable={false}
          onError={() => setFailed(src)}
          className="h-full w-full rounded-full bg-surface object-cover"
        />
      ) : (
        <span
          className="flex h-full w-full items-center justify-center rounded-full font-bold text-white"
          style={{ background: avatarColor(name), fontSize: Math.round(size * 0.42) }}
        >
          {avatarInitial(name)}
        </span>
      )}
      {online !== undefined && (
        <span
          className="absolute bottom-0 end-0 h-3 w-3 rounded-full border-2"
          style={{
            borderColor: "var(--avatar-ring, var(--color-bg-alt))",
            background: online ? "var(--color-success)" : "#5b5d68",
          }}
        />
      )}
    </span>
  );
}
