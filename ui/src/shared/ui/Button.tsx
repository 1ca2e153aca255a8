import type { ButtonHTMLAttributes } from "react";
import { classNames } from "../text/format";

export type ButtonVariant = "primary" | "subtle" | "ghost" | "success" | "glass";
export type ButtonSize = "sm" | "md" | "lg";

const VARIANTS: Record<ButtonVariant, string> = {
  primary: "bg-primary text-white hover:bg-primary-hover",
  subtle: "bg-white/6 hover:bg-white/10",
  ghost: "text-text-dim hover:bg-white/6 hover:text-text",
  success: "bg-success/15 text-success",
  glass: "border border-white/10 bg-black/45 backdrop-blur hover:bg-black/65",
};

const SIZES: Record<ButtonSize, string> = {
  sm: "h-8 px-3 text-[12px]",
  md: "h-10 px-4 text-[13px]",
  lg: "h-11 px-5 text-[14px]",
};

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
}

export function Button({ variant = "primary", size = "md", className, type = "button", ...rest }: ButtonProps) {
  return (
    <button
      type={type}
      className={classNames(
        "inline-flex items-center justify-center gap-2 whitespace-nowrap rounded-lg font-semibold transition-colors disabled:opacity-50",
        VARIANTS[variant],
        SIZES[size],
        className,
      )}
      {...rest}
    />
  );
}
