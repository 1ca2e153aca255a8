import { Component, type ErrorInfo, type ReactNode } from "react";
import { Button } from "./Button";

export class ErrorBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    console.error("UI crashed", error, info.componentStack);
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="flex h-full flex-col items-center justify-center gap-3 text-center">
        <h2 className="text-lg font-bold">یه چیزی خراب شد.</h2>
        <p className="text-sm text-text-dim">برنامه رو دوباره بارگذاری کن؛ اگه تکرار شد بهمون خبر بده.</p>
        <Button onClick={() => window.location.reload()}>بارگذاری دوباره</Button>
      </div>
    );
  }
}
