// The frames screens are drawn in: the scrolling frame every screen sits in, and the search screen's frame (the
// header card with its search box, the filters, a line of how many were found, then the results).
import type { ReactNode } from "react";
import { classNames } from "../text/format";
import { SearchHeader, type SearchHeaderProps } from "./SearchHeader";

/** A screen's scrolling frame, shown with the screens' entrance; `className` adds its padding or layout. */
export function ScreenFrame({ className, children }: { className?: string; children: ReactNode }) {
  return <div className={classNames("screen-in h-full overflow-y-auto", className)}>{children}</div>;
}

interface SearchScreenProps {
  /** The header card and its search box. */
  search: SearchHeaderProps;
  /** The filters under the header. */
  filters: ReactNode;
  /** How many were found, or what is being looked for; read out when it changes. */
  count: ReactNode;
  /** The results and what follows them, in the screen's column. */
  children: ReactNode;
  /** What shows over the screen (a result's dialog). */
  overlay?: ReactNode;
}

/** A search screen: header card, filters, the count line and the results in one centred column. */
export function SearchScreen({ search, filters, count, children, overlay }: SearchScreenProps) {
  return (
    <ScreenFrame>
      <div className="mx-auto flex max-w-[1100px] flex-col gap-4 p-6">
        <SearchHeader {...search} />
        {filters}
        <p className="min-h-5 text-[12px] text-text-dim" aria-live="polite">
          {count}
        </p>
        {children}
      </div>
      {overlay}
    </ScreenFrame>
  );
}
