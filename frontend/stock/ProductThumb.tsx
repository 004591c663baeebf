// A product's stored picture, or an empty frame with the product icon. Only a
// picture's data URL is shown: any other stored text would be a request to
// somewhere outside. Lists give the product's id and take the picture from
// the page's picture store once the row comes near the screen; a form that
// holds the picture itself gives it.
import { useRef, type Ref } from "react";
import { useApp } from "../shell/appContext";
import { pictureSrc, usePictureOnScreen } from "../shell/pictures";
import { Icon } from "../shell/ui";

type ProductThumbProps =
  | { image: string | null | undefined; size: number }
  /** `hasImage` false: the product has no picture, so none is asked for. */
  | { productId: number; hasImage?: boolean; size: number };

export function ProductThumb(props: ProductThumbProps) {
  if ("productId" in props) {
    return props.hasImage === false ? <NoPicture size={props.size} /> : <ThumbOnScreen productId={props.productId} size={props.size} />;
  }
  return <Picture src={pictureSrc(props.image)} size={props.size} />;
}

function ThumbOnScreen({ productId, size }: { productId: number; size: number }) {
  const { db } = useApp();
  const holder = useRef<HTMLSpanElement>(null);
  return <Picture src={usePictureOnScreen(db, productId, holder)} size={size} holder={holder} />;
}

function Picture({ src, size, holder }: { src: string | null; size: number; holder?: Ref<HTMLSpanElement> }) {
  if (src) return <img className="pthumb" src={src} width={size} height={size} alt="" />;
  return <NoPicture size={size} holder={holder} />;
}

function NoPicture({ size, holder }: { size: number; holder?: Ref<HTMLSpanElement> }) {
  return (
    <span ref={holder} className="pthumb-empty" style={{ width: size, height: size, flexShrink: 0 }} aria-hidden="true">
      <Icon n="prod" s={Math.round(size / 2)} />
    </span>
  );
}
