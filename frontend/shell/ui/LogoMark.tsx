/** Four-pointed star with a long lower ray; the upper ray is the spike. */
export function LogoMark({ h = 32, body = "#FEF5EA", spike = "#91A56E" }: { h?: number; body?: string; spike?: string }) {
  return (
    <svg width={(h * 120) / 150} height={h} viewBox="0 0 120 150" aria-hidden="true">
      <path fill={spike} d="M60 0 C62.5 22 65 38 70 47 L60 57 L50 47 C55 38 57.5 22 60 0 Z" />
      <path
        fill={body}
        d="M60 57 L70 47 C80 52 96 55 120 57 C96 59 80 62 70 67 C65 84 62.5 112 60 150 C57.5 112 55 84 50 67 C40 62 24 59 0 57 C24 55 40 52 50 47 Z"
      />
    </svg>
  );
}
