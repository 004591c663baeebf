// The approval dialog asked with the request typed as JSON; the answer is printed as JSON.
import { useState } from "react";
import type { ApprovalRequest } from "../../../security/ApprovalDialog";
import { useApproval } from "../../../security/ApprovalDialog";
import { useApp } from "../../../shell/appContext";

const FIRST: ApprovalRequest = { minRole: "pharmacist", reasons: ["discount_over_cap"], title: "Discount", detail: "$4.00 (20%) of $20.00" };

export default function ApprovalEntry() {
  const { user } = useApp();
  const [ask, dialog] = useApproval();
  const [request, setRequest] = useState(JSON.stringify(FIRST));
  const [answer, setAnswer] = useState("");
  return (
    <div className="card">
      <p id="approval-user">{user.name}</p>
      <div className="field">
        <label htmlFor="approval-request">Request</label>
        <textarea id="approval-request" rows={3} value={request} onChange={(e) => setRequest(e.target.value)} />
      </div>
      <button
        id="approval-ask"
        className="btn btn-pri"
        onClick={() => {
          setAnswer("");
          void ask(JSON.parse(request) as ApprovalRequest).then((a) => setAnswer(JSON.stringify(a)));
        }}
      >
        Ask
      </button>
      <output id="approval-answer">{answer}</output>
      {dialog}
    </div>
  );
}
