// Bounded reading of multipart/form-data uploads. The route reads the request itself (after the bearer check), so
// nothing larger than its own limits is ever held: past `maxBytes` the request is cut with 413, a file past
// `maxFileBytes` is only counted, and a file's first bytes are kept to tell what it really is.
import Busboy from 'busboy';
import { HttpError, TEXT_TOO_LARGE } from './http.js';

export const MAX_FORM_FIELDS = 10;
export const MAX_FORM_FIELD_BYTES = 8 * 1024;
export const MAX_FORM_PARTS = 20;
const HEAD_BYTES = 16;

export const TEXT_NOT_A_FORM = 'فرم ارسالی خراب بود.';

/**
 * Reads the form. Gives {fields: {name: text}, files: [{field, name, type, size, head, data, tooLarge}], tooManyFiles}.
 * `data` is the whole file as a Buffer when `keepData` is set and the file is within `maxFileBytes`, else null.
 * `log`, when given, receives a summary of the form (field values and file names, types and sizes).
 */
export function readMultipart(req, { maxBytes, maxFiles, maxFileBytes, keepData = false, log = null }) {
  return new Promise((resolve, reject) => {
    const declared = Number(req.headers['content-length'] ?? 0);
    if (declared > maxBytes) return reject(new HttpError(413, TEXT_TOO_LARGE));
    let parser;
    try {
      parser = Busboy({
        headers: req.headers,
        limits: {
          fields: MAX_FORM_FIELDS,
          fieldSize: MAX_FORM_FIELD_BYTES,
          files: maxFiles + 1,
          parts: MAX_FORM_PARTS,
          headerPairs: 20,
        },
      });
    } catch {
      return reject(new HttpError(400, TEXT_NOT_A_FORM));
    }
    const fields = {};
    const files = [];
    let tooManyFiles = false;
    let fieldTooLong = false;
    let total = 0;
    let done = false;
    const fail = (err) => {
      if (done) return;
      done = true;
      req.unpipe(parser);
      reject(err);
    };

    parser.on('field', (name, value, info) => {
      if (info.valueTruncated || info.nameTruncated) fieldTooLong = true;
      if (!Object.hasOwn(fields, name)) fields[name] = value;
    });
    parser.on('file', (field, stream, info) => {
      const file = { field, name: info.filename ?? '', type: info.mimeType ?? '', size: 0, head: Buffer.alloc(0), data: null, tooLarge: false };
      const chunks = [];
      files.push(file);
      stream.on('data', (chunk) => {
        if (file.head.length < HEAD_BYTES) file.head = Buffer.concat([file.head, chunk]).subarray(0, HEAD_BYTES);
        file.size += chunk.length;
        if (file.size > maxFileBytes) {
          file.tooLarge = true;
          chunks.length = 0;
        } else if (keepData) {
          chunks.push(chunk);
        }
      });
      stream.on('end', () => {
        if (keepData && !file.tooLarge) file.data = Buffer.concat(chunks);
      });
    });
    parser.on('filesLimit', () => {
      tooManyFiles = true;
    });
    parser.on('error', () => fail(new HttpError(400, TEXT_NOT_A_FORM)));
    parser.on('close', () => {
      if (done) return;
      done = true;
      if (log) {
        log.form = { fields: { ...fields }, files: files.map((f) => ({ field: f.field, name: f.name, type: f.type, bytes: f.size })) };
      }
      if (fieldTooLong) return reject(new HttpError(400, TEXT_NOT_A_FORM));
      resolve({ fields, files, tooManyFiles: tooManyFiles || files.length > maxFiles });
    });

    req.on('data', (chunk) => {
      total += chunk.length;
      if (total > maxBytes) {
        fail(new HttpError(413, TEXT_TOO_LARGE));
        req.destroy();
      }
    });
    req.on('error', () => fail(new HttpError(400, TEXT_NOT_A_FORM)));
    req.pipe(parser);
  });
}

/** What a file's first bytes say it is: the picture type, "video" for an MP4, QuickTime or WebM container, or null. */
export function sniffType(head) {
  if (head.length >= 3 && head[0] === 0xff && head[1] === 0xd8 && head[2] === 0xff) return 'image/jpeg';
  if (head.length >= 8 && head.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]))) return 'image/png';
  if (head.length >= 12 && head.toString('latin1', 0, 4) === 'RIFF' && head.toString('latin1', 8, 12) === 'WEBP') return 'image/webp';
  if (head.length >= 4 && head.readUInt32BE(0) === 0x1a45dfa3) return 'video';
  if (head.length >= 8 && head.toString('latin1', 4, 8) === 'ftyp') return 'video';
  return null;
}
