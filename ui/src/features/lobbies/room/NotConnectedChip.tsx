/** A seat's player who is not on the lobby's network. */
export function NotConnectedChip() {
  return (
    <span className="inline-flex items-center whitespace-nowrap rounded-full bg-white/8 px-2 py-0.5 text-[11px] font-semibold text-text-dim">
      وصل نیست
    </span>
  );
}
