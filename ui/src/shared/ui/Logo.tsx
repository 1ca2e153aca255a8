import logoUrl from "../../assets/logo.svg";
import { classNames } from "../text/format";

export function Logo({ size, className }: { size: number; className?: string }) {
  return (
    <img
      src={logoUrl}
      alt=""
      width={size}
      height={size}
      draggable={false}
      className={classNames("object-contain", className)}
    />
  );
}
