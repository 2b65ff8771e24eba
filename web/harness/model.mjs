// An independent model of what the tests expect: the questions the drill
// draws for a clock second, and its texts.

// The questions a run seeded with `second` asks, in order.
export function questionsFor(second, count) {
  let state = second >>> 0;
  const draw = () => {
    state = (Math.imul(state, 214013) + 2531011) >>> 0;
    return (state >>> 16) & 0x7fff;
  };
  const questions = [];
  for (let i = 0; i < count; i++) {
    const left = Math.trunc((draw() * 8) / 32767) + 5;
    const right = Math.trunc((draw() * 11) / 32767) + 2;
    questions.push({ left, right, product: left * right });
  }
  return questions;
}

const totals = (questions, right, percent) =>
  `\nTOTAL DES QUESTIONS: ${questions}\nTOTAL DES REPONSES JUSTES : ${right}\nPOURCENTAGE DE REUSSITE: ${percent}%\n\n`;

export const drill = {
  banner:
    '***************************************\n' +
    '**** Zorvandelquistremabudine 1.02 ****\n' +
    '***************************************\n' +
    '\n' +
    'Exercez vos tables de multiplication.\n' +
    '\n' +
    'Ecrivez le nombre 1000 pour terminer.\n' +
    '\n',
  prompt: (q) => `${q.left} x ${q.right} = ? `,
  right: "C'est juste.\n\n",
  wrong: (q) => `C'est faux\nLA REPONSE EST: ${q.product}\n\n`,
  totals,
  summary: (questions, right, percent) =>
    totals(questions, right, percent) + 'Entrez un nombre et tapez sur RETURN pour terminer. ',
};

// The screen of a game whose lines are `answers` (numbers, as typed): the
// drill's output and the echo, in order. 1000 brings the summary; a number
// after it is the closing one.
export function played(questions, answers) {
  const events = [drill.banner + drill.prompt(questions[0])];
  let asked = 0;
  let right = 0;
  let stopped = false;
  for (const answer of answers) {
    events.push(`${answer}\n`);
    if (stopped) break;
    if (answer === 1000) {
      events.push(drill.summary(asked, right, asked === 0 ? 0 : Math.floor((right * 100) / asked)));
      stopped = true;
      continue;
    }
    const question = questions[asked++];
    if (answer === question.product) right++;
    events.push((answer === question.product ? drill.right : drill.wrong(question)) + drill.prompt(questions[asked]));
  }
  return events;
}
