// What a view or a dialog shows instead of itself when rendering it throws
// (a stored value no screen expected, a fault): a short note in the person's
// language with a way back, while the frame and its menu stay usable. The
// error goes to the page's log, the console, which the desktop window keeps.
import { Component, type ErrorInfo, type ReactNode } from "react";
import { translate, type Lang } from "../../i18n";
import { Icon } from "./Icon";
import { Modal, ModalHead } from "./Modal";

export interface ErrorBoundaryProps {
  /** Names the view or dialog in the log line. */
  where: string;
  lang: Lang;
  /** A dialog's close: the note then shows as a dialog whose way back closes it. */
  onClose?: () => void;
  children: ReactNode;
}

/** The log line of a view or dialog that failed to render. */
export function logRenderFailure(where: string, error: unknown, componentStack?: string | null): void {
  console.error(`showing ${where} failed`, error, componentStack ?? "");
}

export class ErrorBoundary extends Component<ErrorBoundaryProps, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    logRenderFailure(this.props.where, error, info.componentStack);
  }

  render(): ReactNode {
    const { lang, onClose, children } = this.props;
    if (!this.state.failed) return children;
    const t = (key: string) => translate(lang, key);
    if (onClose)
      return (
        <Modal onClose={onClose}>
          <ModalHead title={t("dialog_failed_title")} closeLabel={t("close")} onClose={onClose} />
          <div className="modal-body" role="alert">
            <p>{t("dialog_failed_body")}</p>
          </div>
          <div className="modal-foot">
            <button type="button" className="btn btn-pri" onClick={onClose}>
              {t("close")}
            </button>
          </div>
        </Modal>
      );
    return (
      <div className="card view-failed" role="alert">
        <h2>
          <Icon n="warn" s={18} /> {t("view_failed_title")}
        </h2>
        <p>{t("view_failed_body")}</p>
        <button type="button" className="btn btn-out" onClick={() => this.setState({ failed: false })}>
          {t("try_again")}
        </button>
      </div>
    );
  }
}
