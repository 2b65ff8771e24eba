// Figures over runs: the median, and the middle half (the first and third
// quartiles), of a list of values.
export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

export const quartiles = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return [sorted[Math.floor((sorted.length - 1) / 4)], sorted[Math.ceil(((sorted.length - 1) * 3) / 4)]];
};
