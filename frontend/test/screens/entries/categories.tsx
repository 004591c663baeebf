// The categories card as the settings page shows it.
import { CategoriesCard } from "../../../stock/CategoriesCard";

export default function CategoriesEntry() {
  return <CategoriesCard />;
}
