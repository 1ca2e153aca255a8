import { SearchField } from "../../shared/ui/SearchField";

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
      <SearchField
        value={value}
        onChange={onChange}
        placeholder={placeholder}
        iconSize={15}
        className="h-9 bg-surface-alt px-2.5"
      />
    </div>
  );
}
