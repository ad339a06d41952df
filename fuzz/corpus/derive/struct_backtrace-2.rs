pub struct SourceIsBacktrace {# [source] # [backtrace] cause : Inner ,}
