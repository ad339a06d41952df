pub struct Second {first : Backtrace , # [backtrace] second : Backtrace ,}
