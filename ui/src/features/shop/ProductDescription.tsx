// A product's description as plain elements: headings, lists and paragraphs, all as text.
import { Fragment } from "react";
import { parseDescription } from "./description";

export function ProductDescription({ text }: { text: string }) {
  return (
    <div className="flex flex-col gap-3 text-[13px] leading-7 text-text-dim">
      {parseDescription(text).map((block, i) => {
        switch (block.kind) {
          case "heading":
            return (
              <h4 key={i} className="text-[14px] font-bold text-text">
                {block.text}
              </h4>
            );
          case "list":
            return (
              <ul key={i} className="list-disc ps-5">
                {block.items.map((item, j) => (
                  <li key={j}>{item}</li>
                ))}
              </ul>
            );
          case "paragraph":
            return (
              <p key={i}>
                {block.lines.map((line, j) => (
                  <Fragment key={j}>
                    {j > 0 && <br />}
                    {line}
                  </Fragment>
                ))}
              </p>
            );
        }
      })}
    </div>
  );
}
