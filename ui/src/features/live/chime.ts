// The page's own notification chime: two short sine tones synthesized with the Web Audio API. The volume setting
// belongs to the desktop's chime and does not apply here.

export interface ChimeTone {
  /** Hz */
  frequency: number;
  /** seconds after the chime starts */
  offset: number;
}

export const CHIME = {
  tones: [
    { frequency: 880, offset: 0 },
    { frequency: 1318.5, offset: 0.09 },
  ] as readonly ChimeTone[],
  peakGain: 0.07,
  /** seconds from a tone's start */
  attack: 0.015,
  fadeEnd: 0.35,
  fadeFloor: 0.0001,
  stop: 0.4,
};

let context: AudioContext | null = null;

/** Plays the chime once; without audio nothing happens. */
export function playChime(): void {
  try {
    context ??= new AudioContext();
    const ctx = context;
    void ctx.resume?.().catch(() => {});
    const now = ctx.currentTime;
    for (const tone of CHIME.tones) {
      const start = now + tone.offset;
      const oscillator = ctx.createOscillator();
      const gain = ctx.createGain();
      oscillator.type = "sine";
      oscillator.frequency.value = tone.frequency;
      gain.gain.setValueAtTime(0, start);
      gain.gain.linearRampToValueAtTime(CHIME.peakGain, start + CHIME.attack);
      gain.gain.exponentialRampToValueAtTime(CHIME.fadeFloor, start + CHIME.fadeEnd);
      oscillator.connect(gain);
      gain.connect(ctx.destination);
      oscillator.start(start);
      oscillator.stop(start + CHIME.stop);
    }
  } catch {
    // no audio: no chime
  }
}
