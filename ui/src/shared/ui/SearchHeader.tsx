import { SearchField } from "./SearchField";

export interface SearchHeaderProps {
  picture: string;
  kicker: string;
  title: string;
  line: string;
  placeholder: string;
  value: string;
  onChange: (text: string) => void;
}

/** The top card of a search screen: picture, kicker, title, a line of text and the search box. */
export function SearchHeader({ picture, kicker, title, line, placeholder, value, onChange }: SearchHeaderProps) {
  return (
    <header className="relative overflow-hidden rounded-2xl border border-border bg-surface-alt p-6">
      <img
        src={picture}
        alt=""
        className="pointer-events-none absolute inset-y-0 end-0 h-full w-1/2 object-cover opacity-60"
      />
      <div className="relative flex max-w-[560px] flex-col gap-2">
        <span className="text-[12px] font-bold text-accent">{kicker}</span>
        <h1 className="text-[22px] font-black">{title}</h1>
        <p className="text-[13px] leading-6 text-text-dim">{line}</p>
        <SearchField
          value={value}
          onChange={onChange}
          placeholder={placeholder}
          dir="auto"
          className="mt-2 h-10 border border-border bg-black/30 px-3"
        />
      </div>
    </header>
  );
}
