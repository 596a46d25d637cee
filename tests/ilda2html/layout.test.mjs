// The player reads the frame index and the frame data by the names the
// show's layout gives, never by a place or a size of its own: its source
// holds no index into an entry by number and no record size.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

const page = process.env.POINTS2ILDA_PAGE;
// The script without its comments and the text of its strings.
function code(name) {
  return fs.readFileSync(path.join(page, name), 'utf8')
    .replace(/\/\/[^\n]*/g, '')
    .replace(/'(?:[^'\\\n]|\\.)*'/g, "''");
}

test('the player holds no positional slot of an entry', () => {
  const player = code('player.js');
  assert.doesNotMatch(player, /\b(?:frame|entry|still|longest|oneSpot)\[\s*\d+\s*\]/);
  assert.match(player, /frame\[slot\.points\]/, 'entries are read by name');
});

test('the player holds no size of a record, nor where a field stands in it', () => {
  const player = code('player.js');
  for (const [name, pattern] of [
    ['a size times a count', /\*\s*[2468]\b(?!\s*\*\s*Math)/],
    ['a field offset', /\bat\s*\+\s*\d/],
    ['a bit place of the word', /(?:>>|<<)\s*\d/],
  ]) {
    assert.doesNotMatch(player, pattern, name);
  }
  assert.match(player, /layout\.point\.bytes/);
  assert.match(player, /layout\.dwell\.bytes/);
});
