// Sales charts at every scale a pharmacy's days can take, from a few cents to a wholesale day.
import { BarChart } from "../../../counter/charts";

export const CHART_SCALES = [45, 5_000, 100_000, 2_500_000, 25_000_000];

export default function Charts() {
  return (
    <div className="card">
      {CHART_SCALES.map((top) => (
        <div key={top} data-top={top}>
          <BarChart
            grid
            ariaLabel={String(top)}
            points={[0.4, 1, 0.7].map((f, i) => ({ cents: Math.round(top * f), label: String(i + 1), title: String(i + 1), count: 1 }))}
          />
        </div>
      ))}
    </div>
  );
}
