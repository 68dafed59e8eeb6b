#pragma once
#include <QString>

// Issue-date text. A date edit's text has eleven characters: four year places, "年", two month
// places, "月", two day places, "日"; an empty place reads as a blank. The stored form (`CallDate`)
// is compact: "", YYYY, YYYYMM, YYYYMMDD, or the year, two blanks and the day.
//
// Every function takes any text at all. Inside the places only ASCII digits count; any other
// character there counts as an empty place, so odd input never reaches the database or an edit.
namespace DateText {

// "    年  月  日": the text of an edit with nothing typed.
QString emptyDate();

// The stored form of a date edit's text. The places are read as they stand (no tidying), so a
// date confirmed without leaving the edit is stored as typed: "2006年3 月  日" gives "20063".
QString MaskDateToDb(const QString &editText);

// The eleven-character edit text for a stored date: each part in its fixed places.
QString DbDateToMaskText(const QString &stored);

// The details dialog's tidy-up when the focus leaves its date edit; returns the edit's new text,
// always in the eleven-character form.
QString NormalizeMaskDate(const QString &editText);

// The search dialog's tidy-up: the same month and day rules, but the year is left as typed
// (a leading "0" is accepted, empty places in it are not filled); only an empty first year
// place clears the date.
QString NormalizeQueryDate(const QString &editText);

// True when the edit text names a month or a day no calendar has: month 13, 2月30日, 2023年2月29日.
// Partial dates (a year, a year and month) and empty places are not impossible.
bool IsImpossibleDate(const QString &editText);
// What the user is told when such a date is given.
QString ImpossibleDateText();

} // namespace DateText
