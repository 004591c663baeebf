export function SkeletonRows({ rows = 4 }: { rows?: number }) {
  return (
    <div className="card" aria-busy="true">
      <span className="sk sk-line" style={{ width: "30%", height: 14, marginBottom: 16 }} />
      {Array.from({ length: rows }, (_, i) => (
        <span key={i} className="sk sk-line" style={{ width: `${88 - 14 * (i % 3)}%` }} />
      ))}
    </div>
  );
}

export function DashboardSkeleton() {
  return (
    <div className="sk-wrap" aria-busy="true" aria-live="polite">
      <div className="actions-strip">
        {[0, 1, 2, 3].map((i) => (
          <div key={i} className="action-card sk-card">
            <span className="sk sk-ic" />
            <span className="sk sk-line" style={{ width: "60%" }} />
          </div>
        ))}
      </div>
      <div className="stat-row">
        {[0, 1, 2, 3].map((i) => (
          <div key={i} className="stat">
            <span className="sk sk-line" style={{ width: "45%" }} />
            <span className="sk sk-val" />
            <span className="sk sk-line" style={{ width: "70%" }} />
          </div>
        ))}
      </div>
      <SkeletonRows rows={5} />
    </div>
  );
}
