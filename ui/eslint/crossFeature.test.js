// The project's own ESLint configuration, run through ESLint's Node API on fixtures that break the import layers (a
// feature importing another, a domain importing a feature) or make an import cycle: the layers rule must report each,
// so a change of the configuration that drops or weakens the rule fails here.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { ESLint } from "eslint";
import { describe, expect, it } from "vitest";

const ui = join(import.meta.dirname, "..");
const fixtures = join(import.meta.dirname, "fixtures");
const fixture = join(fixtures, "crossFeature.ts");

async function lintAs(file, code) {
  const eslint = new ESLint({ cwd: ui });
  const [result] = await eslint.lintText(code, { filePath: join(ui, file) });
  return result.messages.map((m) => ({ rule: m.ruleId, line: m.line, text: m.message }));
}

describe("the lint run on a feature that imports another feature", () => {
  const code = readFileSync(fixture, "utf8");

  it("reports every cross-feature import as an error of the layers rule", async () => {
    const messages = await lintAs("src/features/players/crossFeature.ts", code);
    expect(messages).toEqual([
      { rule: "varkolin/layers", line: 3, text: expect.stringContaining("(meta;") },
      { rule: "varkolin/layers", line: 4, text: expect.stringContaining("(lan;") },
    ]);
  });

  it("passes the same imports from the app frame, which composes the features", async () => {
    expect(await lintAs("src/app/crossFeature.ts", code)).toEqual([]);
  });

  it("keeps the fixtures out of the normal lint run", async () => {
    const eslint = new ESLint({ cwd: ui });
    for (const name of ["crossFeature.ts", "domainImportsFeature.ts", "cycle.ts"]) {
      expect(await eslint.isPathIgnored(join(fixtures, name))).toBe(true);
    }
  });
});

describe("the lint run on a domain that imports a feature, and on an import cycle", () => {
  it("reports a domain's import of a feature", async () => {
    const code = readFileSync(join(fixtures, "domainImportsFeature.ts"), "utf8");
    expect(await lintAs("src/domains/lobby/domainImportsFeature.ts", code)).toEqual([
      { rule: "varkolin/layers", line: 3, text: expect.stringContaining("a domain imports no feature") },
    ]);
  });

  it("reports the import that closes a cycle, naming the modules around it", async () => {
    const code = readFileSync(join(fixtures, "cycle.ts"), "utf8");
    expect(await lintAs("src/domains/lobby/records.ts", code)).toEqual([
      {
        rule: "varkolin/layers",
        line: 4,
        text: "import cycle: domains/lobby/records.ts → domains/lobby/loads.ts → domains/lobby/records.ts",
      },
    ]);
  });
});
