#pragma once

#include "search/replies.h"

class HttpFetch;

// The one users.get call of a search: every distinct seller of the page at once, read
// as UTF-8 bytes into the seller profile table. No nicks, no call; a failed call or an
// unreadable reply leaves the table empty. The signed call is paced: it waits
// SignedRequestPauseMs, running events, before it goes out.
SellerProfileTable LookUpSellers(HttpFetch &inet, const QStringList &sellerNicks);
