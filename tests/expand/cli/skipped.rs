use zarnel::Error as ThisErr;

#[derive(ThisErr, Debug)]
#[error("renamed")]
pub struct Renamed;

pub fn run() {
    #[derive(ThisErr, Debug)]
    #[error("local")]
    struct Local;
}
