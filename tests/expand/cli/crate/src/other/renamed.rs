// Read through #[path]: its modules are its siblings.
mod sibling;
