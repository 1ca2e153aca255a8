// The evidence files of a report: which types and sizes are taken, checked before anything is sent.

export const PICTURE_TYPES = ["image/jpeg", "image/png", "image/webp"];
export const VIDEO_TYPES = ["video/mp4", "video/webm", "video/quicktime"];
/** The file chooser's filter. */
export const EVIDENCE_ACCEPT = [...PICTURE_TYPES, ...VIDEO_TYPES].join(",");

export const MAX_PICTURE_BYTES = 5_242_880;
export const MAX_VIDEO_BYTES = 31_457_280;
export const MAX_EVIDENCE_FILES = 4;

export const TEXT_EVIDENCE_TYPE = "فقط عکس (jpg/png/webp) یا ویدیو (mp4/webm/mov).";
export const TEXT_EVIDENCE_VIDEO_SIZE = "ویدیو حداکثر ۳۰ مگابایت.";
export const TEXT_EVIDENCE_PICTURE_SIZE = "هر عکس حداکثر ۵ مگابایت.";
export const TEXT_EVIDENCE_ONE_VIDEO = "فقط یک ویدیو میتونی بفرستی.";
export const TEXT_EVIDENCE_COUNT = "حداکثر ۴ فایل.";

/** What the check reads of a file (a browser File has these). */
export interface EvidenceFile {
  name: string;
  type: string;
  size: number;
}

export type EvidenceOutcome<F> = { files: F[]; error: null } | { files: null; error: string };

/**
 * Adds a pick of files to the chosen ones. Each picked file is tested against the list so far (the chosen files
 * and the files of this pick that passed); the first that fails refuses the whole pick, and so does a list that
 * would hold more than four files.
 */
export function addEvidence<F extends EvidenceFile>(chosen: readonly F[], picked: readonly F[]): EvidenceOutcome<F> {
  const list = [...chosen];
  for (const file of picked) {
    const picture = PICTURE_TYPES.includes(file.type);
    const video = VIDEO_TYPES.includes(file.type);
    let error: string | null = null;
    if (!picture && !video) error = TEXT_EVIDENCE_TYPE;
    else if (video && file.size > MAX_VIDEO_BYTES) error = TEXT_EVIDENCE_VIDEO_SIZE;
    else if (picture && file.size > MAX_PICTURE_BYTES) error = TEXT_EVIDENCE_PICTURE_SIZE;
    else if (video && list.some((f) => VIDEO_TYPES.includes(f.type))) error = TEXT_EVIDENCE_ONE_VIDEO;
    if (error) return { files: null, error };
    list.push(file);
  }
  if (list.length > MAX_EVIDENCE_FILES) return { files: null, error: TEXT_EVIDENCE_COUNT };
  return { files: list, error: null };
}
