// Hero meta: the hero list with its figures per rank bracket, and one hero's detail.
import { HttpError } from './http.js';
import { BRACKETS, allHeroes, heroById, heroDetail, heroMetaRow } from './heroes.js';

export const TEXT_BAD_BRACKET = 'این رنک شناخته نشد.';
export const TEXT_HERO_GONE = 'این هیرو پیدا نشد.';

export function registerMeta(router) {
  router.add('GET', '/api/meta/heroes', async ({ url }) => {
    const bracket = (url.searchParams.get('rank') ?? 'all').toLowerCase();
    if (bracket !== 'all' && !BRACKETS.includes(bracket)) throw new HttpError(400, TEXT_BAD_BRACKET);
    return allHeroes().map((hero) => heroMetaRow(hero, bracket));
  });

  router.add('GET', '/api/meta/heroes/:id', async ({ params }) => {
    const hero = heroById(params.id);
    if (!hero) throw new HttpError(404, TEXT_HERO_GONE);
    return heroDetail(hero);
  });
}
