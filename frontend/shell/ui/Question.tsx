import type { ReactNode } from "react";
import { Modal, ModalHead } from "./Modal";
import { useAsk } from "./useAsk";

/** A yes-or-no question, every text given by the caller. */
export interface Question {
  title: string;
  text: string;
  yes: string;
  no: string;
  closeLabel: string;
}

/**
 * `ask` puts the question up and settles true for its yes button, false for
 * its no button, Escape, the close button or the backdrop; the caller renders
 * `dialog`.
 */
export function useQuestion(): [(question: Question) => Promise<boolean>, ReactNode] {
  const [ask, pending] = useAsk<Question, boolean>(false);
  if (!pending) return [ask, null];
  const { title, text, yes, no, closeLabel } = pending.request;
  const answer = (a: boolean) => () => pending.settle(a);
  const dialog = (
    <Modal key={pending.id} onClose={answer(false)}>
      <ModalHead title={title} closeLabel={closeLabel} onClose={answer(false)} />
      <div className="modal-body">
        <p>{text}</p>
      </div>
      <div className="modal-foot">
        <button type="button" className="btn btn-out" onClick={answer(false)}>
          {no}
        </button>
        <button type="button" className="btn btn-pri" onClick={answer(true)}>
          {yes}
        </button>
      </div>
    </Modal>
  );
  return [ask, dialog];
}
