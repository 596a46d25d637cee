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

test('the player reads the index entries and the data blocks as the layout codes them', () => {
  const player = code('player.js');
  assert.match(player, /layout\.index/, 'the fields, their widths and their order');
  assert.match(player, /show\.layout\.data/, 'the coding of the words');
  assert.doesNotMatch(player, /\b(?:maskBytes|runBytes|digitBits|deltaWords|wordBytes)\s*=\s*\d/);
});

// The page says its figures with as many decimals as the programs' printf
// does, an exact half to the even neighbour, where toFixed would go up.
test('the page rounds a figure as printf does', async () => {
  const vm = await import('node:vm');
  const context = {};
  vm.runInNewContext(`${fs.readFileSync(path.join(page, 'scanner.js'), 'utf8')}; this.fixed = scannerModel.fixed;`, context);
  for (const [value, digits, printed] of [
    [1.125, 2, '1.12'], [1.375, 2, '1.38'], [0.25, 1, '0.2'], [0.35, 1, '0.3'], [2.5, 0, '2'],
    [3.5, 0, '4'], [1.3333333, 2, '1.33'], [95.2380952, 1, '95.2'], [1000, 2, '1000.00'],
  ]) {
    assert.equal(context.fixed(value, digits), printed, `${value} to ${digits}`);
  }
});
