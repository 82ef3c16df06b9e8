// The walk of a page source: the one place that says what each piece of a
// source becomes. A page begins at a name line, when no page is open; each
// piece after it is one of its rows, up to the 24th; the pieces after the
// 24th are dropped; a separator ends the page once anything of it has been
// written, and changes nothing before; the rest of a line past its 41st byte
// is a piece of its own, and becomes whatever its place makes it.
//
// The walk is a template over its client, a plain struct that the walk
// calls as it goes (see walk_pages), so that the converter, which takes
// runs of pieces at once, and the source check, which looks at every piece,
// follow the very same steps, each compiled as the only one.
#ifndef VANTLEPACK_ENCODING_PAGE_WALK_H_
#define VANTLEPACK_ENCODING_PAGE_WALK_H_

#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "encoding/line_reader.h"
#include "encoding/page_rows.h"
#include "encoding/record_assembler.h"

namespace vantlepack {

// What a piece of the source becomes.
enum class piece_role {
  name,            // the name line of a page: the page begins
  row,             // one of the page's 24 rows
  dropped_row,     // a piece after the 24th row of its page: dropped
  page_end,        // a separator that ends the page
  separator_kept,  // a separator that does not end the open page, nothing of it being written
  separator_idle,  // a separator with no page open: it changes nothing
};

inline bool is_separator(piece_role role) {
  return role == piece_role::page_end || role == piece_role::separator_kept ||
         role == piece_role::separator_idle;
}

// Where a piece stands in the source, for a client that takes every piece.
struct piece_place {
  long line;          // 1-based, counted by line feeds
  long column;        // of the piece's first byte, 0-based: not 0 for the rest of a long line
  piece_role before;  // what the line's piece before this one became, where column is not 0
};

// The block a refill leaves: where the walk stands in it, where a piece may
// first not be whole in it, and what it holds.
struct walk_block {
  std::size_t pos;
  std::size_t check;
  bool noting;  // bytes with bit 7 set in the block, which the client wants noted
  bool ended;   // the input has nothing more: no piece at pos
};

// Refills the reader's block, whose bytes from `pos` on are kept: the
// reader's part of a client's next_block. `noting` is whether the block
// holds a byte with bit 7 set. Requires: the input has not ended.
walk_block refill_block(line_reader& r, std::size_t pos);

// How a walk stopped.
enum class walk_end {
  paused,  // the client asked to stop: call walk_pages again to go on
  ended,   // the input was read to its end, and the last page ended
  failed,  // a read failed; the page open then is not ended
};

// What the walk keeps between two calls of walk_pages: set it going with
// start_walk. A client that never pauses keeps it where it likes.
struct page_walk {
  std::size_t pos;       // the next piece's offset in the reader's block
  std::size_t check;     // where a refill is due
  bool noting;           // as the last walk_block said
  bool in_page;          // a page's name has been taken, and the page has not ended
  int rows;              // rows of the open page taken so far
  record_cursor cursor;  // the open page's record, as its client last gave it
  long line;             // the next piece's place, for a client that takes every piece
  long column;
  piece_role last;  // what the piece before it became
};

// Starts a walk of a source that `r` has just been started on.
inline void start_walk(page_walk& w) {
  w = page_walk{0, 0, false, false, 0, {nullptr, 0}, 1, 0, piece_role::separator_idle};
}

// Where pass_more_pieces stops, and the pieces it passed.
struct passed_pieces {
  std::size_t pos;
  int count;
};

// Counts the pieces from block[pos] on, up to the first that is a separator
// (or, when counting separators, up to the first that is not one) or up to
// `check`, where a refill is due; returns where it stopped and their count.
template <bool separators>
passed_pieces pass_more_pieces(const line_reader& r, std::size_t pos, std::size_t check);

// As pass_more_pieces, with no call when the piece at pos is not of the
// kind counted, as is usual; moves pos past the pieces counted.
template <bool separators>
int pass_pieces(const line_reader& r, std::size_t& pos, std::size_t check) {
  if (pos >= check || (r.block[pos] == separator_mark) != separators) return 0;
  const passed_pieces passed = pass_more_pieces<separators>(r, pos, check);
  pos = passed.pos;
  return passed.count;
}

// One of walk_pages's variables: its own, or, with by_ref, the walk's.
template <bool by_ref, class T>
using walk_var = std::conditional_t<by_ref, T&, T>;

// Walks the source that `r` reads from where `w` stands, telling `c` what
// each piece becomes, until the input ends or `c` asks to pause. The client
// is a plain struct with these members, which the walk calls where it says:
//
//   static constexpr bool each_piece;
//       false: the walk takes runs of separators, of dropped rows and of
//       empty rows at once; true: every piece alone, each told to place()
//       first.
//   walk_block next_block(line_reader& r, std::size_t pos, bool page_open);
//       The block is used up from pos on: refill it with refill_block.
//   record_cursor begin_page(const piece& name, int n, bool noting);
//       A page begins: its name is the n bytes at name.bytes. Returns the
//       cursor of its record after the name.
//   record_cursor take_row(record_cursor c, const piece& p, int row, bool noting);
//       The piece is row `row` (from 0) of the page.
//   record_cursor take_short_row(record_cursor c, const piece& p, int row, bool noting);
//       As take_row, for a piece of at most two bytes that is not a lone
//       line end; asked of clients that are not each_piece only. Of these,
//       rows of one literal cell in a block that is not `noting` are taken
//       by the walk itself at the cursor, as empty rows are.
//   void drop_rows(const piece& first, int n);
//       n pieces from `first` on are dropped, past the page's 24th row.
//   bool record_empty(record_cursor c);
//       Nothing of the page has been written.
//   void end_page(record_cursor c);
//       The page ends: its record is whole, but for the blanks pending in c.
//   void place(const piece& p, piece_role role, const piece_place& at);
//       For each_piece clients only: what the piece becomes, and where it
//       stands, before the call for its role.
//   bool pause();
//       For each_piece clients only, asked before each piece: true stops
//       the walk there, to go on at that piece. A client that returns true
//       must return false when asked next, or the walk never moves on.
//
// `noting` is as the block's walk_block said. An empty row, a lone line end,
// is a row of blanks: runs of them are counted at once, up to the 24th row.
template <class Client>
walk_end walk_pages(page_walk& w, line_reader& r, Client& c) {
  constexpr bool each = Client::each_piece;
  // Held here for a client that never pauses, so that they stay in
  // registers, and in `w` itself for one that pauses after most pieces, so
  // that a pause costs no copy.
  walk_var<each, std::size_t> pos = w.pos;
  walk_var<each, std::size_t> check = w.check;
  walk_var<each, bool> noting = w.noting;
  walk_var<each, bool> in_page = w.in_page;
  walk_var<each, int> rows = w.rows;
  walk_var<each, record_cursor> cursor = w.cursor;
  walk_var<each, long> line = w.line;
  walk_var<each, long> column = w.column;
  walk_var<each, piece_role> last = w.last;
  walk_end end = walk_end::paused;

  // True while a piece is left to take; refills the block where one is due.
  const auto have_piece = [&] {
    if (pos < check) [[likely]] {
      return true;
    }
    if (r.at_end) return false;  // pos is r.end
    const walk_block b = c.next_block(r, pos, in_page);
    pos = b.pos;
    check = b.check;
    noting = b.noting;
    return !b.ended;
  };
  // Tells an each_piece client the piece's place and role.
  const auto place = [&](const piece& p, piece_role role) {
    if constexpr (each) {
      const piece_place at{line, column, last};
      if (p.bytes[p.size - 1] == '\n') {
        ++line;
        column = 0;
      } else {
        column += p.size;
      }
      last = role;
      c.place(p, role, at);
    }
  };
  const auto pause = [&] {
    if constexpr (each) {
      return c.pause();
    } else {
      return false;
    }
  };

  // The separator at pos, which a client that takes runs of pieces needs
  // only the size of: a line of a separator alone is told without the masks.
  const auto separator_at = [&] {
    if constexpr (each) {
      return piece_at(r, pos);
    } else {
      return piece{r.block + pos, piece_size_at(r, pos), 0, 0, nullptr};
    }
  };

  // A page at a time: its name, then its rows up to the separator that
  // closes it. The state between the two loops is the page's, so that the
  // pieces of a page need no test of where in it they are.
  for (;;) {
    if (!in_page) {
      if (pause()) goto paused;
      if (!have_piece()) goto input_ended;
      const piece p = piece_at(r, pos);
      pos += static_cast<std::size_t>(p.size);
      if (p.bytes[0] == separator_mark) {
        // No page is open and its record is empty: separators change
        // nothing, and those right after this one are passed over, up to
        // where a refill is due.
        place(p, piece_role::separator_idle);
        if constexpr (!each) pass_pieces<true>(r, pos, check);
        continue;
      }
      place(p, piece_role::name);
      cursor = c.begin_page(p, name_bytes(p), noting);
      in_page = true;
      rows = 0;
    }
    for (;;) {
      if (pause()) goto paused;
      if (!have_piece()) goto input_ended;
      if (r.block[pos] == separator_mark) {
        const piece p = separator_at();
        pos += static_cast<std::size_t>(p.size);
        // A separator drops the blanks pending; a page that has written
        // nothing yet goes on past it.
        cursor.run = 0;
        const bool closes = !c.record_empty(cursor);
        place(p, closes ? piece_role::page_end : piece_role::separator_kept);
        if (closes) c.end_page(cursor);
        // The record is empty now, so the separators right after this one
        // change nothing: they are passed over, up to where a refill is due.
        if constexpr (!each) pass_pieces<true>(r, pos, check);
        if (closes) {
          in_page = false;
          break;
        }
        continue;
      }
      const piece p = piece_at(r, pos);
      pos += static_cast<std::size_t>(p.size);
      if (rows >= page_rows) {
        // Every piece up to the next separator is dropped as this one is:
        // they are counted here, up to where a refill is due.
        place(p, piece_role::dropped_row);
        int dropped = 1;
        if constexpr (!each) dropped += pass_pieces<false>(r, pos, check);
        c.drop_rows(p, dropped);
      } else if (!each && p.size <= 2) {
        // Short pieces are told apart with one test of a row's size.
        if (p.size == 1 && p.stops == 1) {
          // An empty row, and the empty ones after it that the page has room for.
          const int n = 1 + std::min(lone_line_ends_at(r, pos), page_rows - rows - 1);
          pos += static_cast<std::size_t>(n - 1);
          cursor = count_empty_rows(cursor, n);
          rows += n;
        } else if constexpr (!each) {
          cursor = c.take_short_row(cursor, p, rows, noting);
          ++rows;
          // A run of rows of one literal cell after it, as pages of short
          // rows have, is taken from the bytes alone, where the block holds
          // nothing for the client to note; it is looked for only when the
          // next line may be one.
          if (pos < check && r.block[pos + 1] == '\n' && r.block[pos] != separator_mark &&
              !noting && rows < page_rows) [[unlikely]] {
            const one_cell_run run = take_one_cell_rows(r, cursor, pos, check, rows);
            cursor = run.cursor;
            pos = run.pos;
            rows = run.rows;
          }
        }
      } else {
        place(p, piece_role::row);
        cursor = c.take_row(cursor, p, rows, noting);
        ++rows;
      }
    }
  }
input_ended:
  end = r.failed ? walk_end::failed : walk_end::ended;
  if (in_page && !r.failed && !c.record_empty(cursor)) c.end_page(cursor);
  in_page = false;
paused:
  if constexpr (!each) w = page_walk{pos, check, noting, in_page, rows, cursor, line, column, last};
  return end;
}

}  // namespace vantlepack

#endif  // VANTLEPACK_ENCODING_PAGE_WALK_H_
