import { describe, expect, it } from 'vitest';
import { checkName, configFilesOf, duplicateName, namesForConfirm, splitName } from './configFiles';

describe('config files', () => {
  it('sorts the list by path', () => {
    expect(configFilesOf([{ path: 'printer.cfg', size: 1, modified: 2 }, { path: 'macros/a.cfg' }, { nope: 1 }]).map((file) => file.path)).toEqual(['macros/a.cfg', 'printer.cfg']);
  });

  it.each([
    ['', 'empty'],
    ['printer.cfg', 'exists'],
    ['macros', 'exists'],
    ['printer.cfg/x', 'exists'],
    ['a//b.cfg', 'invalid'],
    ['/x.cfg', 'invalid'],
    ['x/', 'invalid'],
    ['../x.cfg', 'invalid'],
    ['a\\b.cfg', 'invalid'],
    ['tab\tname', 'invalid'],
    ['backups/new.cfg', 'valid'],
  ])('name %j is %s', (name, result) => expect(checkName(name, ['printer.cfg', 'macros/extra.cfg'])).toBe(result));

  it('notices an unchanged rename and proposes duplicate names', () => {
    expect(checkName(' printer.cfg ', ['printer.cfg'], 'printer.cfg')).toBe('unchanged');
    expect(duplicateName('printer.cfg', ['printer.cfg', 'printer_copy.cfg'])).toBe('printer_copy2.cfg');
    expect(duplicateName('backups/.hidden', ['backups/.hidden'])).toBe('backups/.hidden_copy');
    expect(splitName('a/b.c.cfg')).toEqual({ folder: 'a/', base: 'b.c', extension: '.cfg' });
  });

  it('names at most three files in a confirmation', () => {
    expect(namesForConfirm(['a', 'b', 'c', 'd', 'e'], (count) => `and ${count} more`)).toBe('a, b, c and 2 more');
    expect(namesForConfirm(['a'], () => '')).toBe('a');
  });
});
