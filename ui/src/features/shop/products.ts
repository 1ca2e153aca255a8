// What can be bought of a product, and how much at once.
import type { Product } from "./types";

export function isPurchasable(p: Pick<Product, "priceToman" | "stock">): boolean {
  return p.priceToman !== null && (p.stock === null || p.stock > 0);
}

/** The largest quantity of one order: the stock when it is lower than the shop's cap, never below 1. */
export function maxQuantity(stock: number | null, maxPerOrder: number): number {
  return Math.max(1, Math.min(maxPerOrder, stock ?? maxPerOrder));
}

/** A quantity kept within 1 … max(1, maximum). */
export function clampQuantity(value: number, maximum: number): number {
  return Math.min(Math.max(1, Math.floor(value)), Math.max(1, maximum));
}
