pub struct NotAnError;
