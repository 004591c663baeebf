export function SuccessTick({ size = 18, className }: { size?: number; className?: string }) {
  return (
    <svg
      className={className ? `tick ${className}` : "tick"}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      aria-hidden="true"
      focusable="false"
    >
      <circle className="tick-c" cx="12" cy="12" r="10" pathLength={1} />
      <path className="tick-p" d="M7.6 12.4l3 3 5.8-6.3" pathLength={1} />
    </svg>
  );
}
