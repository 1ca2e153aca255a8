// The demo world's heroes and items, with their picture paths (drawn by media.js), and the per-bracket figures of
// the hero meta, all derived from stable seeds.
import { seededInt, seededRate } from './seeded.js';

// id, name, roles, primary attribute, attack type
const HEROES = [
  [1, 'Anti-Mage', ['Carry', 'Escape', 'Nuker'], 'agi', 'Melee'],
  [2, 'Axe', ['Initiator', 'Durable', 'Disabler', 'Carry'], 'str', 'Melee'],
  [5, 'Crystal Maiden', ['Support', 'Disabler', 'Nuker'], 'int', 'Ranged'],
  [6, 'Drow Ranger', ['Carry', 'Disabler', 'Pusher'], 'agi', 'Ranged'],
  [7, 'Earthshaker', ['Support', 'Initiator', 'Disabler', 'Nuker'], 'str', 'Melee'],
  [8, 'Juggernaut', ['Carry', 'Pusher', 'Escape'], 'agi', 'Melee'],
  [11, 'Shadow Fiend', ['Carry', 'Nuker'], 'agi', 'Ranged'],
  [14, 'Pudge', ['Disabler', 'Initiator', 'Durable', 'Nuker'], 'str', 'Melee'],
  [17, 'Storm Spirit', ['Carry', 'Escape', 'Nuker', 'Initiator', 'Disabler'], 'int', 'Ranged'],
  [18, 'Sven', ['Carry', 'Disabler', 'Initiator', 'Durable', 'Nuker'], 'str', 'Melee'],
  [22, 'Zeus', ['Nuker', 'Carry'], 'int', 'Ranged'],
  [25, 'Lina', ['Support', 'Carry', 'Nuker', 'Disabler'], 'int', 'Ranged'],
  [26, 'Lion', ['Support', 'Disabler', 'Nuker', 'Initiator'], 'int', 'Ranged'],
  [27, 'Shadow Shaman', ['Support', 'Pusher', 'Disabler', 'Nuker', 'Initiator'], 'int', 'Ranged'],
  [29, 'Tidehunter', ['Initiator', 'Durable', 'Disabler', 'Nuker', 'Carry'], 'str', 'Melee'],
  [30, 'Witch Doctor', ['Support', 'Nuker', 'Disabler'], 'int', 'Ranged'],
  [31, 'Lich', ['Support', 'Nuker'], 'int', 'Ranged'],
  [35, 'Sniper', ['Carry', 'Nuker'], 'agi', 'Ranged'],
  [41, 'Faceless Void', ['Carry', 'Initiator', 'Disabler', 'Escape', 'Durable'], 'agi', 'Melee'],
  [44, 'Phantom Assassin', ['Carry', 'Escape'], 'agi', 'Melee'],
  [49, 'Dragon Knight', ['Carry', 'Pusher', 'Durable', 'Disabler', 'Initiator', 'Nuker'], 'str', 'Melee'],
  [53, "Nature's Prophet", ['Carry', 'Pusher', 'Escape', 'Nuker'], 'int', 'Ranged'],
  [64, 'Jakiro', ['Support', 'Nuker', 'Pusher', 'Disabler'], 'int', 'Ranged'],
  [74, 'Invoker', ['Carry', 'Nuker', 'Disabler', 'Escape', 'Pusher'], 'all', 'Ranged'],
  [86, 'Rubick', ['Support', 'Disabler', 'Nuker'], 'int', 'Ranged'],
  [93, 'Slark', ['Carry', 'Escape', 'Disabler', 'Nuker'], 'agi', 'Melee'],
  [96, 'Centaur Warrunner', ['Durable', 'Initiator', 'Disabler', 'Nuker', 'Carry'], 'str', 'Melee'],
  [97, 'Magnus', ['Initiator', 'Disabler', 'Nuker', 'Escape'], 'all', 'Melee'],
  [104, 'Legion Commander', ['Carry', 'Disabler', 'Initiator', 'Durable', 'Nuker'], 'str', 'Melee'],
  [106, 'Ember Spirit', ['Carry', 'Escape', 'Nuker', 'Disabler', 'Initiator'], 'agi', 'Melee'],
  [114, 'Monkey King', ['Carry', 'Escape', 'Disabler', 'Initiator'], 'agi', 'Melee'],
  [120, 'Pangolier', ['Carry', 'Nuker', 'Disabler', 'Durable', 'Escape', 'Initiator'], 'all', 'Melee'],
  [123, 'Hoodwink', ['Support', 'Nuker', 'Escape', 'Disabler'], 'agi', 'Ranged'],
  [128, 'Snapfire', ['Support', 'Nuker', 'Disabler', 'Escape'], 'all', 'Ranged'],
].map(([id, name, roles, primaryAttr, attackType]) => ({ id, name, roles, primaryAttr, attackType, slug: slugOf(name) }));

// id, name, cost (0 = free), has a picture
const ITEMS = [
  [44, 'Tango', 90], [39, 'Healing Salve', 110], [16, 'Iron Branch', 50], [237, 'Faerie Fire', 65], [42, 'Observer Ward', 0],
  [36, 'Magic Wand', 450], [29, 'Boots of Speed', 500], [63, 'Power Treads', 1400], [50, 'Phase Boots', 1500],
  [180, 'Arcane Boots', 1400], [1, 'Blink Dagger', 2250], [116, 'Black King Bar', 4050], [145, 'Battle Fury', 4100],
  [147, 'Manta Style', 4650], [168, 'Desolator', 3500], [139, 'Butterfly', 4975], [108, "Aghanim's Scepter", 4200],
  [254, 'Glimmer Cape', 1950], [102, 'Force Staff', 2200], [156, 'Satanic', 5050], [100, "Eul's Scepter of Divinity", 2625],
  [232, 'Aether Lens', 2275], [231, 'Guardian Greaves', 4950], [65, 'Hand of Midas', 2200], [609, "Aghanim's Shard", 1400],
].map(([id, name, cost]) => ({ id, name, cost, slug: slugOf(name) }));

const ITEMS_WITHOUT_PICTURE = new Set([609]);

const BUILDS = {
  carry: [['Tango', 'Iron Branch', 'Healing Salve'], ['Magic Wand', 'Power Treads', 'Hand of Midas'], ['Battle Fury', 'Manta Style', 'Black King Bar'], ['Butterfly', 'Satanic', "Aghanim's Shard"]],
  core: [['Tango', 'Faerie Fire', 'Iron Branch'], ['Magic Wand', 'Phase Boots'], ['Blink Dagger', 'Black King Bar', 'Desolator'], ["Aghanim's Scepter", 'Satanic']],
  support: [['Tango', 'Observer Ward', 'Healing Salve'], ['Magic Wand', 'Arcane Boots'], ['Glimmer Cape', 'Force Staff', 'Aether Lens'], ["Eul's Scepter of Divinity", 'Guardian Greaves', "Aghanim's Scepter"]],
};
const PHASES = ['شروع بازی', 'اوایل بازی', 'میانهٔ بازی', 'اواخر بازی'];

export const BRACKETS = ['herald', 'guardian', 'crusader', 'archon', 'legend', 'ancient', 'divine', 'immortal'];

// Edge cases the demo keeps on purpose: few professional games, a bracket without games, a phase without data.
const FEW_PRO_GAMES = 128; // Snapfire
const NO_GAMES_IN_IMMORTAL = 120; // Pangolier
const NO_LATE_GAME_ITEMS = 123; // Hoodwink

function slugOf(name) {
  return name.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '');
}

export const heroImg = (hero) => `/media/heroes/${hero.slug}.svg`;
export const heroArt = (hero) => `/media/heroes/${hero.slug}-art.svg`;

export function allHeroes() {
  return HEROES;
}

export function heroById(id) {
  return HEROES.find((h) => h.id === id) ?? null;
}

export function heroBySlug(slug) {
  return HEROES.find((h) => h.slug === slug) ?? null;
}

export function itemBySlug(slug) {
  return ITEMS.find((i) => i.slug === slug) ?? null;
}

/** A bracket's games and win rate for the hero; "all" adds up the eight brackets. */
export function bracketFigures(hero, bracket) {
  if (bracket === 'all') {
    const parts = BRACKETS.map((b) => bracketFigures(hero, b));
    const picks = parts.reduce((n, p) => n + p.picks, 0);
    const wins = parts.reduce((n, p) => n + p.picks * p.winRate, 0);
    return { picks, winRate: picks ? Math.round((wins / picks) * 100) / 100 : 0 };
  }
  if (hero.id === NO_GAMES_IN_IMMORTAL && bracket === 'immortal') return { picks: 0, winRate: 0 };
  const scale = bracket === 'immortal' ? 0.2 : 1;
  return {
    picks: Math.round(seededInt(`picks:${hero.id}:${bracket}`, 3000, 90000) * scale),
    winRate: seededRate(`wr:${hero.id}:${bracket}`, 43, 57),
  };
}

/** One row of the meta list for the bracket key ("all" or a lower-case rank). */
export function heroMetaRow(hero, bracket) {
  const { picks, winRate } = bracketFigures(hero, bracket);
  return {
    id: hero.id,
    name: hero.name,
    img: heroImg(hero),
    roles: hero.roles,
    primaryAttr: hero.primaryAttr,
    attackType: hero.attackType,
    winRate,
    pickRate: seededRate(`pr:${hero.id}:${bracket}`, 1.5, 28),
    picks,
  };
}

function itemView(name, heroId, phase, rank) {
  const item = ITEMS.find((i) => i.name === name);
  return {
    id: item.id,
    name: item.name,
    img: ITEMS_WITHOUT_PICTURE.has(item.id) ? null : `/media/items/${item.slug}.svg`,
    cost: item.cost,
    count: Math.max(1, seededInt(`count:${heroId}:${phase}:${item.id}`, 4000, 9000) >> rank),
  };
}

export function heroDetail(hero) {
  const kind = hero.roles[0] === 'Support' || (hero.roles.includes('Support') && !hero.roles.includes('Carry'))
    ? 'support'
    : hero.roles[0] === 'Carry' ? 'carry' : 'core';
  const proPicks = hero.id === FEW_PRO_GAMES ? 4 : seededInt(`pro:${hero.id}`, 8, 180);
  return {
    name: hero.name,
    img: heroImg(hero),
    overallWinRate: bracketFigures(hero, 'all').winRate,
    pro: { picks: proPicks, winRate: seededRate(`prowr:${hero.id}`, 38, 62), bans: seededInt(`ban:${hero.id}`, 0, 400) },
    byBracket: BRACKETS.map((bracket) => ({ bracket, ...bracketFigures(hero, bracket) })),
    itemBuild: PHASES.map((phase, p) => ({
      phase,
      items: hero.id === NO_LATE_GAME_ITEMS && p === 3 ? [] : BUILDS[kind][p].map((name, rank) => itemView(name, hero.id, p, rank)),
    })),
  };
}
