// Puts the picture module's thumbnail maker where a browser test can call it.
import { fileToThumb } from "../../../stock/image";

declare global {
  interface Window {
    __fileToThumb?: typeof fileToThumb;
  }
}
window.__fileToThumb = fileToThumb;

export default function ThumbEntry() {
  return <p>fileToThumb</p>;
}
