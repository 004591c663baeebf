// A product's stored picture, or an empty frame with the product icon. Only a
// picture's data URL is shown: any other stored text would be a request to
// somewhere outside.
import { pictureSrc } from "../shell/pictures";
import { Icon } from "../shell/ui";

export function ProductThumb({ image, size }: { image: string | null | undefined; size: number }) {
  const src = pictureSrc(image);
  if (src) return <img className="pthumb" src={src} width={size} height={size} alt="" />;
  return (
    <span className="pthumb-empty" style={{ width: size, height: size, flexShrink: 0 }} aria-hidden="true">
      <Icon n="prod" s={Math.round(size / 2)} />
    </span>
  );
}
