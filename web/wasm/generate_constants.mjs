// Writes the call's vocabulary as an ES module, read from the C headers, so
// that JavaScript never copies a number by hand:
//   node generate_constants.mjs OUTPUT HEADER... [NAME=INTEGER...]
// Every enumerator of a plain enum and every `inline constexpr int32_t`
// becomes an export under its C name; an `enum class` becomes a frozen
// object of its enumerators; NAME=INTEGER adds a build setting. A value the
// script cannot evaluate fails the build.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';

function withoutComments(text) {
  return text.replace(/\/\*[\s\S]*?\*\//g, ' ').replace(/\/\/[^\n]*/g, ' ');
}

// An integer literal, a name defined before, or a shift or sum of those.
function evaluate(expression, known, where) {
  const text = expression.trim();
  if (/^-?(0x[0-9a-f]+|\d+)u?$/i.test(text)) return Number.parseInt(text.replace(/u$/i, ''));
  if (Object.hasOwn(known, text)) return known[text];
  const operation = /^(.+?)\s*(<<|\+|-)\s*(.+)$/.exec(text);
  if (operation) {
    const [, left, operator, right] = operation;
    const [a, b] = [evaluate(left, known, where), evaluate(right, known, where)];
    return { '<<': a << b, '+': a + b, '-': a - b }[operator];
  }
  throw new Error(`${where}: cannot evaluate "${text}"`);
}

// The enumerators of one enum body, counting on from the last value.
function enumerators(body, known, where) {
  const values = [];
  let next = 0;
  for (const item of body.split(',').map(part => part.trim()).filter(Boolean)) {
    const [, name, expression] = /^(\w+)\s*(?:=\s*(.+))?$/s.exec(item) ?? [];
    if (!name) throw new Error(`${where}: cannot read the enumerator "${item}"`);
    const value = expression === undefined ? next : evaluate(expression, known, where);
    values.push([name, value]);
    known[name] = value;
    next = value + 1;
  }
  return values;
}

function constantsOf(header, known) {
  const text = withoutComments(readFileSync(header, 'utf8'));
  const found = [];
  const declaration = /\benum\s+class\s+(\w+)\s*(?::\s*\w+)?\s*\{([^}]*)\}|\benum\s*\{([^}]*)\}|\binline\s+constexpr\s+int32_t\s+(\w+)\s*=\s*([^;]+);/g;
  for (const [, className, classBody, plainBody, constName, constValue] of text.matchAll(declaration)) {
    if (className) {
      found.push({ object: className, values: enumerators(classBody, { ...known }, `${header}: ${className}`) });
    } else if (plainBody !== undefined) {
      for (const [name, value] of enumerators(plainBody, known, header)) found.push({ name, value });
    } else {
      known[constName] = evaluate(constValue, known, `${header}: ${constName}`);
      found.push({ name: constName, value: known[constName] });
    }
  }
  return found;
}

function moduleText(constants, sources) {
  const lines = [`// Generated at build time from ${sources.join(', ')}; do not edit.`];
  for (const { name, value, object, values } of constants) {
    if (object) {
      const members = values.map(([member, number]) => `${member}: ${number}`).join(', ');
      lines.push(`export const ${object} = Object.freeze({ ${members} });`);
    } else {
      lines.push(`export const ${name} = ${value};`);
    }
  }
  return `${lines.join('\n')}\n`;
}

const [output, ...inputs] = process.argv.slice(2);
const headers = inputs.filter(input => !input.includes('='));
const settings = inputs.filter(input => input.includes('='));
if (!output || headers.length === 0) {
  console.error('usage: node generate_constants.mjs OUTPUT HEADER... [NAME=INTEGER...]');
  process.exit(2);
}
try {
  const known = {};
  const constants = headers.flatMap(header => constantsOf(header, known));
  for (const setting of settings) {
    const [name, value] = setting.split('=');
    constants.push({ name, value: evaluate(value, {}, `setting ${name}`) });
  }
  const names = constants.map(c => c.name ?? c.object);
  const twice = names.find((name, i) => names.indexOf(name) !== i);
  if (twice) throw new Error(`${twice} is defined twice`);
  mkdirSync(dirname(output), { recursive: true });
  writeFileSync(output, moduleText(constants, headers.map(header => header.replace(/^.*\/(library\/)/, '$1'))));
} catch (error) {
  console.error(`generate_constants: ${error.message}`);
  process.exit(1);
}
