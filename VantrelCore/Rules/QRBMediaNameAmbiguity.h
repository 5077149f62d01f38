#pragma once

#include "VantrelCore/Model/QRBMediaIdentityError.h"
#include "VantrelCore/Model/QRBSession.h"

#include <string>
#include <string_view>
#include <vector>

// Pro Tools, Cubase and Nuendo refer to media by file name inside the target's
// media folder, so two different pool files of one name would link clips to the
// wrong audio. These checks find such names (compared lower-cased, audio and
// video apart) and refuse them before any output is written; the repair renames
// the pool files that share a name and follows the renaming in the clips.
namespace QRBMediaNameAmbiguity {

// For PTX, CPR and NPR (any case): one conflict per media name that stands for
// two or more different normalised paths, audio names before video names. Other
// targets: none.
std::vector<std::string> ambiguousMediaNames(const QRBSession& session, std::string_view target);

// What ambiguousMediaNames and ambiguousPTXMediaNames give, with the pool's
// names kept in an ordered map instead of grouped by hash: the plain form
// those are tested against.
std::vector<std::string> ambiguousMediaNamesByOrderedMap(const QRBSession& session, std::string_view target);
std::vector<std::string> ambiguousPTXMediaNamesByOrderedMap(const QRBSession& session);

// Throws QRBMediaIdentityError (target upper-cased) listing ambiguousMediaNames
// when there is any; changes nothing.
void requireUnambiguousMediaNames(const QRBSession& session, std::string_view target);

// The Pro Tools check: every ambiguous video name, then every clip (of a track, a
// playlist, an audio alternative, or a take of one) that refers by file name to
// an ambiguous audio name without a sourcePoolID naming one of its files.
std::vector<std::string> ambiguousPTXMediaNames(const QRBSession& session);

// Throws QRBMediaIdentityError with target "PTX" listing ambiguousPTXMediaNames
// when there is any; changes nothing.
void requireUnambiguousPTXMediaNames(const QRBSession& session);

// Gives audio pool files that share a display name (ignoring case) but are
// different files unique names: the file that exists on disk (else the one not
// offline, else the first) keeps its name, every further file with an id becomes
// "<name>-2", "<name>-3", ... (skipping names in use), and clips that play a
// renamed file by pool id get the new name as their sourceFile, keeping its
// extension. Files without an id keep their names. Never fails.
void disambiguateMediaNames(QRBSession& session);
// The same with the names grouped in one table and those in use kept in another: the
// plain form the one above is tested against.
void disambiguateMediaNamesBySeparateTables(QRBSession& session);

}  // namespace QRBMediaNameAmbiguity
