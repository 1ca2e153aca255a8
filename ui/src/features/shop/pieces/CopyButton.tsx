import { Check, Copy } from "lucide-react";
import { useEffect, useState } from "react";
import { Button } from "../../../shared/ui/Button";
import { copyText } from "../../../shared/platform/clipboard";

export const COPIED_MS = 2_000;

/** Copies a text; says so for two seconds. */
export function CopyButton({ text, label }: { text: string; label: string }) {
  const [copiedAt, setCopiedAt] = useState<number | null>(null);

  useEffect(() => {
    if (copiedAt === null) return;
    const timer = setTimeout(() => setCopiedAt(null), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copiedAt]);

  // the page's copy (clipboard, else the copy command) with its own word to the player
  const copy = async () => {
    if (await copyText(text)) setCopiedAt(Date.now());
  };

  return (
    <Button variant="subtle" size="sm" onClick={() => void copy()}>
      {copiedAt !== null ? <Check size={14} className="text-success" aria-hidden /> : <Copy size={14} aria-hidden />}
      {copiedAt !== null ? "کپی شد" : label}
    </Button>
  );
}
