#pragma once

#include <QString>

// The checks the advanced window makes before a search, and the readings they rest on.

// Compares the numeric values of two price texts (read as LeadingDecimalAfterSpaces reads
// them) exactly, however many digits they have: negative, zero or positive as a is below,
// equal to or above b.
int ComparePrices(const QString &a, const QString &b);

// The characters a price box takes as typed: digits, the decimal point and Backspace.
bool IsPriceCharacter(QChar c);

// The three refusals, in the order they are checked.
QString KeywordAndCategoryMessage(); // "搜索关键词和类目不能都为空！\r\n"
QString PriceOrderMessage(); // "商品开始价格不能大于结束价格！\r\n"
QString CreditOrderMessage(); // "开始信用不能大于结束信用！"

// The query as the window's controls hold it: the keyword already trimmed, the category
// code of the selected entry, the price texts as typed, and the positions of the selected
// credit entries (-1 when none is selected). Returns the first refusal that applies, or
// the empty text when the query may run.
QString ValidateAdvancedQuery(const QString &keyword, const QString &categoryCode,
    const QString &startPrice, const QString &endPrice, int startCreditPosition,
    int endCreditPosition);
