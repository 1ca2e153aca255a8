import { Search } from "lucide-react";

/** The search field of the friends column and the conversation list. */
export function SearchBox({
  value,
  onChange,
  placeholder,
}: {
  value: string;
  onChange: (value: string) => void;
  placeholder: string;
}) {
  return (
    <div className="px-3 pb-2">
      <label className="flex h-9 items-center gap-2 rounded-lg bg-surface-alt px-2.5 text-text-dim">
        <Search size={15} aria-hidden />
        <input
          type="search"
          value={value}
          onChange={(e) => onChange(e.target.value)}
          placeholder={placeholder}
          aria-label={placeholder}
          className="min-w-0 flex-1 bg-transparent text-[13px] text-text outline-none"
        />
      </label>
    </div>
  );
}
