import { Component, type ErrorInfo, type ReactNode } from "react";
import { Button } from "./Button";

export const TEXT_SCREEN_FAILED = "این صفحه باز نشد.";
export const TEXT_SCREEN_FAILED_HINT = "یه بار دیگه امتحان کن یا از منوی کنار برو یه صفحهٔ دیگه.";
export const TEXT_TRY_AGAIN = "دوباره امتحان کن";

interface Props {
  children: ReactNode;
  /** "screen": one screen of the window failed; the frame and navigation around it stay, and it can be tried again. */
  scope?: "page" | "screen";
}

export class ErrorBoundary extends Component<Props, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    console.error("UI crashed", error, info.componentStack);
  }

  render() {
    if (!this.state.failed) return this.props.children;
    if (this.props.scope === "screen") {
      return (
        <div role="alert" className="flex h-full flex-col items-center justify-center gap-3 p-6 text-center">
          <h2 className="text-lg font-bold">{TEXT_SCREEN_FAILED}</h2>
          <p className="text-sm text-text-dim">{TEXT_SCREEN_FAILED_HINT}</p>
          <Button onClick={() => this.setState({ failed: false })}>{TEXT_TRY_AGAIN}</Button>
        </div>
      );
    }
    return (
      <div className="flex h-full flex-col items-center justify-center gap-3 text-center">
        <h2 className="text-lg font-bold">یه چیزی خراب شد.</h2>
        <p className="text-sm text-text-dim">برنامه رو دوباره بارگذاری کن؛ اگه تکرار شد بهمون خبر بده.</p>
        <Button onClick={() => window.location.reload()}>بارگذاری دوباره</Button>
      </div>
    );
  }
}
