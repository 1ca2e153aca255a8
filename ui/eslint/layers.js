// The interface's import layers, as one ESLint rule. From the bottom up:
//   src/shared/            the UI kit, the platform (service and shell transport, commands, configuration), the state
//                          stores and the texts: imports nothing of src/domains/, src/features/ or src/app/;
//   src/domains/<name>/    what two screens share of one domain (its records, loads and actions), and the data store
//                          beside them (src/domains/store.ts): imports src/shared/ and src/domains/, never a feature
//                          or src/app/;
//   src/features/<name>/   imports src/shared/, src/domains/ and its own folder: never another feature, never
//                          src/app/ (a screen shown inside another's is passed in by src/app/, which composes them);
//   src/app/ and the page entries may import anything.
// And nowhere an import cycle: a module never imports, directly or through others, a module that imports it back
// (type-only imports and lazy `import()` calls do not count; they run nothing while the modules load).
import { existsSync, readFileSync, statSync } from "node:fs";
import { dirname, relative, resolve, sep } from "node:path";

const srcDir = resolve(import.meta.dirname, "..", "src");

/** Where a file sits: "shared", "app", "domain:<name>", "feature:<name>" or "other"; null outside src/. */
function placeOf(file) {
  const rel = relative(srcDir, file);
  if (rel.startsWith("..") || rel === "") return null;
  const parts = rel.split(sep);
  if (parts[0] === "shared" || parts[0] === "app") return { layer: parts[0] };
  if (parts[0] === "domains") return { layer: "domain" };
  if (parts[0] === "features") return { layer: "feature", feature: parts[1] };
  return { layer: "other" };
}

// ---- the module graph, read from the files on disk (each file's imports kept while its modification time holds)

/** The most bytes of one module read for its imports; the interface's largest module is a small part of it. */
const MAX_MODULE_BYTES = 1 << 20;
const EXTENSIONS = ["", ".ts", ".tsx", ".js", ".mjs", "/index.ts", "/index.tsx", "/index.js"];
const importsCache = new Map();

/** The file a relative specifier names, or null (a package, an asset without a module, a missing file). */
function resolveModule(fromFile, source) {
  if (!source.startsWith(".")) return null;
  const base = resolve(dirname(fromFile), source.split("?")[0]);
  for (const ext of EXTENSIONS) {
    const file = base + ext;
    if (/\.(ts|tsx|js|mjs)$/.test(file) && existsSync(file) && statSync(file).isFile()) return file;
  }
  return null;
}

const STATIC_IMPORT = /(?:^|[;}\n])\s*(import|export)\s+(type\s+)?(?:([^;"'`]*?)\s+from\s+)?["']([^"'\n]+)["']/g;

/** Whether an import clause brings in only types (`import type …`, or braces whose every name is marked `type`). */
function typeOnlyClause(typeKeyword, clause) {
  if (typeKeyword) return true;
  const braces = /^\{([^}]*)\}$/.exec((clause ?? "").trim());
  if (!braces) return false;
  const names = braces[1]
    .split(",")
    .map((n) => n.trim())
    .filter(Boolean);
  return names.length > 0 && names.every((n) => n.startsWith("type "));
}

/** The modules a file on disk imports at load time. */
function importsOf(file) {
  let stat;
  try {
    stat = statSync(file);
  } catch {
    return [];
  }
  const cached = importsCache.get(file);
  if (cached && cached.mtime === stat.mtimeMs) return cached.imports;
  let text = stat.size > MAX_MODULE_BYTES ? "" : readFileSync(file, "utf8");
  text = text.replace(/\/\*[\s\S]*?\*\//g, "").replace(/^\s*\/\/.*$/gm, "");
  const imports = [];
  for (const m of text.matchAll(STATIC_IMPORT)) {
    if (typeOnlyClause(m[2], m[3])) continue;
    const target = resolveModule(file, m[4]);
    if (target) imports.push(target);
  }
  importsCache.set(file, { mtime: stat.mtimeMs, imports });
  return imports;
}

/** The chain of modules from `start` back to `file`, or null when `start` does not lead back to it. */
function pathBack(start, file) {
  const seen = new Set([start]);
  const previous = new Map();
  const queue = [start];
  while (queue.length > 0) {
    const at = queue.shift();
    for (const next of importsOf(at)) {
      if (next === file) {
        const chain = [at];
        while (previous.has(chain[0])) chain.unshift(previous.get(chain[0]));
        return chain;
      }
      if (seen.has(next) || !next.startsWith(srcDir)) continue;
      seen.add(next);
      previous.set(next, at);
      queue.push(next);
    }
  }
  return null;
}

/** Reports an import across the layers; true when it did. */
function checkLayers(context, node, source) {
  const from = placeOf(context.filename);
  if (!from || from.layer === "app" || from.layer === "other") return false;
  const to = placeOf(resolve(dirname(context.filename), source));
  if (!to) return false;
  if (from.layer === "shared" && (to.layer === "app" || to.layer === "feature" || to.layer === "domain")) {
    context.report({ node, messageId: "sharedImportsUp", data: { source } });
  } else if (from.layer === "domain" && (to.layer === "app" || to.layer === "feature")) {
    context.report({ node, messageId: "domainImportsUp", data: { source } });
  } else if (from.layer === "feature" && to.layer === "app") {
    context.report({ node, messageId: "featureImportsApp", data: { source } });
  } else if (from.layer === "feature" && to.layer === "feature" && to.feature !== from.feature) {
    context.report({ node, messageId: "featureImportsFeature", data: { source, feature: to.feature } });
  } else {
    return false;
  }
  return true;
}

function checkCycle(context, node, source) {
  const file = resolve(context.filename);
  if (!file.startsWith(srcDir + sep)) return;
  const target = resolveModule(file, source);
  if (!target || target === file) return;
  const chain = pathBack(target, file);
  if (!chain) return;
  const names = [file, ...chain, file].map((f) => relative(srcDir, f).split(sep).join("/"));
  context.report({ node, messageId: "importCycle", data: { cycle: names.join(" → ") } });
}

function check(context, node, source, runsAtLoad) {
  if (typeof source !== "string" || !source.startsWith(".")) return;
  // An import across the layers is reported as such, not also as the cycle it may close.
  if (!checkLayers(context, node, source) && runsAtLoad) checkCycle(context, node, source);
}

const rule = {
  meta: {
    type: "problem",
    docs: {
      description: "keeps shared/, domains/, each feature's folder and app/ to their import layers, without cycles",
    },
    schema: [],
    messages: {
      sharedImportsUp: "shared/ imports no domain, no feature and nothing of app/: {{source}}",
      domainImportsUp: "a domain imports no feature and nothing of app/ (move what both need down): {{source}}",
      featureImportsApp: "a feature does not import the app frame: {{source}}",
      featureImportsFeature:
        "a feature imports no other feature ({{feature}}; share through domains/, shared/ or app/): {{source}}",
      importCycle: "import cycle: {{cycle}}",
    },
  },
  create(context) {
    const typeOnly = (node) =>
      node.importKind === "type" ||
      node.exportKind === "type" ||
      (node.specifiers?.length > 0 && node.specifiers.every((s) => s.importKind === "type" || s.exportKind === "type"));
    const visit = (node) => check(context, node.source, node.source.value, !typeOnly(node));
    return {
      ImportDeclaration: visit,
      ExportNamedDeclaration: (node) => node.source && visit(node),
      ExportAllDeclaration: visit,
      ImportExpression: (node) => node.source.type === "Literal" && check(context, node, node.source.value, false),
    };
  },
};

export default { meta: { name: "varkolin-layers" }, rules: { layers: rule } };
