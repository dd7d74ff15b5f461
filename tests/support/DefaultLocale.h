#pragma once

#include <QLocale>

// Makes `locale` the default for as long as it lives, then restores the one
// before. Value texts follow the default locale, which starts as the machine's, so
// a test that expects a decimal separator sets the locale that has it. Create it
// before any thread that formats values starts and let it outlive them.
class DefaultLocale
{
public:
    explicit DefaultLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(m_saved); }
    DefaultLocale(const DefaultLocale &) = delete;
    DefaultLocale &operator=(const DefaultLocale &) = delete;

private:
    QLocale m_saved;
};
