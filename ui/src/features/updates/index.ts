// Self-update: the checks, the install with its progress, and their banner and screen.
export { useUpdater, type UpdatePhase } from "./useUpdater";
export { UpdateBanner, UpdateScreen } from "./UpdateViews";
