import { Check, Copy } from "lucide-react";
import { useEffect, useState } from "react";
import { Button } from "../../../shared/ui/Button";
import { showToast } from "../../../shared/toast";

export const COPIED_MS = 2_000;

/** Copies a text; says so for two seconds. */
export function CopyButton({ text, label }: { text: string; label: string }) {
  const [copiedAt, setCopiedAt] = useState<number | null>(null);

  useEffect(() => {
    if (copiedAt === null) return;
    const timer = setTimeout(() => setCopiedAt(null), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copiedAt]);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text);
      setCopiedAt(Date.now());
    } catch {
      showToast("error", "کپی نشد؛ دستی انتخابش کن.");
    }
  };

  return (
    <Button variant="subtle" size="sm" onClick={() => void copy()}>
      {copiedAt !== null ? <Check size={14} className="text-success" aria-hidden /> : <Copy size={14} aria-hidden />}
      {copiedAt !== null ? "کپی شد" : label}
    </Button>
  );
}
