import { Search } from "lucide-react";
import { classNames } from "../text/format";

interface SearchFieldProps {
  value: string;
  onChange: (text: string) => void;
  /** shown in the empty field and read as the field's name */
  placeholder: string;
  /** the frame's look: height, padding, background and border */
  className: string;
  iconSize?: number;
  /** the text's direction; by default that of what is typed */
  dir?: "auto" | "ltr" | "rtl";
}

/** A search field: the magnifier and a text input named by its placeholder. */
export function SearchField({
  value,
  onChange,
  placeholder,
  className,
  iconSize = 16,
  dir = "auto",
}: SearchFieldProps) {
  return (
    <label className={classNames("flex items-center gap-2 rounded-lg text-text-dim", className)}>
      <Search size={iconSize} aria-hidden />
      <input
        type="search"
        value={value}
        onChange={(e) => onChange(e.target.value)}
        placeholder={placeholder}
        aria-label={placeholder}
        dir={dir}
        className="min-w-0 flex-1 bg-transparent text-[13px] text-text outline-none"
      />
    </label>
  );
}
