mod disk;
mod inline {
    mod deep;
    #[path = "named.rs"]
    mod renamed_here;
}
#[path = "elsewhere"]
mod aliased {
    mod thing;
}
